insert into emp values (7001, 'a') /* it's */;
select 1 from dual;
